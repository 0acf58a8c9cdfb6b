package org.pelko.test;

import android.app.Activity;

// A host activity without the game's methods.
public class BareActivity extends Activity {}
