package org.pelko.test;

import android.app.Activity;

// A host activity with the two methods the game calls. It records every call and answers the
// way a companion app would: later, on a thread of its own, through Player.sendMessage.
public class HostActivity extends Activity {
    public static volatile String lastMethod;
    public static volatile String[] lastArgs;
    // The sign-in code the companion gives; unset: "code-" and the game's id.
    public static volatile String code;

    private static void record(String method, String uri, int gameID, String objectName,
                               String callbackName, String errorCallbackName) {
        lastArgs = new String[] {uri, Integer.toString(gameID), objectName, callbackName,
                                 errorCallbackName};
        lastMethod = method;
    }

    public void startActivityForResult(String uri, int gameID, String objectName,
                                       String callbackName, String errorCallbackName) {
        record("startActivityForResult", uri, gameID, objectName, callbackName, errorCallbackName);
        Thread answer = new Thread(() -> {
            if (uri.startsWith("tallywick://"))
                Player.sendMessage(objectName, callbackName, code != null ? code : "code-" + gameID);
            else
                Player.sendMessage(objectName, errorCallbackName, "NOT_INSTALL");
        });
        answer.start();
    }

    public void startActivity(String uri, int gameID, String objectName, String callbackName,
                              String errorCallbackName) {
        record("startActivity", uri, gameID, objectName, callbackName, errorCallbackName);
        if (uri.equals("refuse")) throw new IllegalStateException("the host refused " + uri);
    }
}
