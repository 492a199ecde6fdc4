// Keeps aurvik_core a valid library while areas are still empty.
