// Counts the screen flips of the code under test: the dummy video driver shows nothing, so
// whether a flip happened is seen only here.
#ifndef FLIP_COUNTER_H
#define FLIP_COUNTER_H

extern int flip_count;

#endif
