package android.app;

import android.content.pm.PackageManager;

// Stand-in for the platform's activity: just what the bridge reaches.
public class Activity {
    private final PackageManager packageManager = new PackageManager();

    public PackageManager getPackageManager() {
        return packageManager;
    }
}
