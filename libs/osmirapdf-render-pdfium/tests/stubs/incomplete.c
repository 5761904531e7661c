/* Every bound function but FPDF_FFLDraw. */
#define STUB_LACKS_FFLDRAW
#include "functions.h"
void FPDF_InitLibrary(void) {}
