/* Every bound function; FPDF_InitLibrary counts its calls. */
#include "functions.h"
static int init_count = 0;
void FPDF_InitLibrary(void) { ++init_count; }
int osmira_stub_init_count(void) { return init_count; }
