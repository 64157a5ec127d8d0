// The widget family: every widget draws itself onto the display surface with the raster
// primitives and the one font, and never flips the screen.
#ifndef OBJETOS_H
#define OBJETOS_H

const int LABEL_SIZE = 20;  // 19 characters and the terminating zero

class Objetos {
public:
    Objetos() {}
    virtual void Dibujar() {}
};

// Boxed text field.
class TextoE : public Objetos {
public:
    int left, top, right, bottom;
    char label[LABEL_SIZE];

    TextoE(int x, int y, const char *texto);
    TextoE(int x, int y, int w, int h, const char *texto);
    void Value(int n);
    void Value(float f);
    void Value(const char *texto);
    void Dibujar() override;
};

// Plain text label.
class TextoS : public Objetos {
public:
    int left, top;
    char label[LABEL_SIZE];

    TextoS(int x, int y, const char *texto);
    void Dibujar() override;
    void DibujarColor();
};

// Push button.
class Boton : public Objetos {
public:
    int left, top, right, bottom;
    char label[LABEL_SIZE];

    Boton(int x, int y, int w, int h, const char *texto);
    Boton(int x, int y, const char *texto);
    void Dibujar() override;
    void DibujarDown();
    bool get(int x, int y);
};

// What the check box and the two-state button share: a rectangle of a fixed size, a state
// given to the constructor and changed only by set, and a label. Each has its own look.
template <int WIDTH, int HEIGHT>
class Conmutador : public Objetos {
public:
    int left, top, right, bottom;
    bool state;
    char label[LABEL_SIZE];

    Conmutador(int x, int y, const char *texto, bool on = false);
    void Dibujar() override;
    bool get(int x, int y);
    void set(bool on);
    bool value();
};

// Check box: a 16 x 16 box with its label to the right.
using Chequeo = Conmutador<16, 16>;
template <>
void Chequeo::Dibujar();

#ifndef _WIN32
// Two-state button, in the Linux build only: raised while its state is true, sunken while
// it is false.
using CBoton = Conmutador<100, 24>;
template <>
void CBoton::Dibujar();
#endif

// Line and rectangle outline shapes, drawn in the current drawing colour.
class Linea : public Objetos {
public:
    int left, top, right, bottom;

    Linea(int x1, int y1, int x2, int y2);
    void Dibujar() override;
};

class Cuadrado : public Objetos {
public:
    int left, top, right, bottom;

    Cuadrado(int x1, int y1, int x2, int y2);
    void Dibujar() override;
};

// The spin boxes belong to the Linux build only.
#ifndef _WIN32
// Numeric spin box with up and down arrows at its left edge.
class SpinBox : public Objetos {
public:
    int left, top, right, bottom;
    int maximum;
    int minimum;
    int step;  // kept from the constructor; nothing reads it
    int current;

    SpinBox(int x, int y);
    SpinBox(int x, int y, int w, int h, int min, int max, int stepping);
    void SetValue(int v);
    int GetValue();
    void Increm();
    void Decrem();
    int get(int x, int y);
    void Dibujar() override;
};

// Spin box over a list of up to 15 texts that belong to the caller.
const int SPIN_ITEMS = 15;

class SpinBoxS : public Objetos {
public:
    int left, top, right, bottom;
    int current;
    const char *items[SPIN_ITEMS];

    SpinBoxS(int x, int y);
    SpinBoxS(int x, int y, int w, int h);
    void Append(const char *texto);
    void SetValue(int index);
    int GetValue();
    void Increm();
    void Decrem();
    int get(int x, int y);
    void Dibujar() override;

private:
    int count();
};
#endif

#endif
