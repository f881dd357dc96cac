#pragma once

// GLib ends the whole process when the session bus it is connected to goes
// away; a test that stops its own bus must turn that off first. Kept apart
// from Qt's headers, whose "signals" keyword GLib's headers use as a name.
void KeepProcessWhenSessionBusCloses();
