package android.content.pm;

public class PackageInfo {
    public final String packageName;

    PackageInfo(String packageName) {
        this.packageName = packageName;
    }

    @Override
    public String toString() {
        return "PackageInfo{" + packageName + "}";
    }
}
