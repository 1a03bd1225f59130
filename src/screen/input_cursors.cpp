// The pointer shapes are data of the resources folder, which has no library
// of its own; they are compiled into the screen library here.
#include "resources/cursors.cpp"
