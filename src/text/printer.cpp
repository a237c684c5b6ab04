// Placeholder until the printer is built.
#include "text/printer.h"

TextureId fontTexture = 0;

int LoadPrinterFont(const char*) { return -13; }
void PrintText(int, int, const char*, ...) {}
