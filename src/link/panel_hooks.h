// What the radio link calls in the panel above it when a report changed the radio's state.
// The entry point defines them; a test or a fuzzer that drives the link alone defines its own.
#ifndef PANEL_HOOKS_H
#define PANEL_HOOKS_H

// Brings the channel and frequency fields in step with the radio state; draws nothing.
void UpdateFields();
// Draws the whole panel into the display surface and flips it.
void Repaint();

#endif
