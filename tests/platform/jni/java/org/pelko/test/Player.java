package org.pelko.test;

import android.app.Activity;

// The player class: the current activity, and the way answers reach the game.
public class Player {
    public static Activity currentActivity;

    public static native void sendMessage(String objectName, String operation, String argument);
}
