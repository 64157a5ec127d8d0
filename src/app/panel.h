// The control panel: its thirteen widgets, the full repaint and the click handling.
#ifndef PANEL_H
#define PANEL_H

#include "objetos.h"
#include "panel_hooks.h"

extern Boton *Bexit, *Bvolmas, *Bvolmenos, *Bsintoniamas, *Bsintoniamenos, *Bbuscarmas, *Bbuscarmenos;
extern TextoE *Efrecuencia, *Ecanal, *Edevice;
extern TextoS *Shercios, *Scanal, *Snombre;

// Creates the widgets at their places with their start-up texts.
void CreatePanel();
// Performs the action of the button strictly under (x, y), if any; EXIT sets quit.
void ClickPanel(int x, int y, bool &quit);

#endif
