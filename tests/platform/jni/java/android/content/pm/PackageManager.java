package android.content.pm;

import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;

// Stand-in for the platform's package manager: the packages of `installed` are there.
public class PackageManager {
    public static final int GET_META_DATA = 0x80;
    public static final Set<String> installed = ConcurrentHashMap.newKeySet();
    public static volatile int lastFlags = -1;

    public static class NameNotFoundException extends Exception {
        public NameNotFoundException(String name) {
            super(name);
        }
    }

    public PackageInfo getPackageInfo(String packageName, int flags) throws NameNotFoundException {
        lastFlags = flags;
        if (!installed.contains(packageName)) throw new NameNotFoundException(packageName);
        return new PackageInfo(packageName);
    }
}
