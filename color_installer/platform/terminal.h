// What the console's two halves share: terminal.cpp (modes, signals, output and drawing,
// the size) and input.cpp (keys, escape sequences, lines). For those two files only; the
// rest of the program uses console.h.
#pragma once

// Standard output is a terminal that the screen is drawn on.
bool terminal_drawing();

// Standard input is a terminal, read raw one key at a time.
bool terminal_reads_keys();

// Brings the terminal to what the video memory holds (the notice instead while it is too
// small); nothing when no screen is drawn.
void terminal_draw();

// True while the notice stands instead of the screen: no key is read then.
bool terminal_notice_showing();

// Waits until standard input can be read (or, without want_input, only until the screen
// shows again), serving resizes and Ctrl-Z; false once an ending signal has arrived.
bool terminal_wait_for_input(bool want_input);

// True once one of the ending signals has arrived.
bool terminal_signal_caught();

// A key or line is asked for: the text written so far is no longer the program's last words.
void terminal_new_question();
