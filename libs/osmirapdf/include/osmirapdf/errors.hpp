#pragma once

// Every error family of the engine, the session error that holds them, and the
// engine-wide code list.

#include "osmirapdf/build_error.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/document_error.hpp"
#include "osmirapdf/error_code.hpp"
#include "osmirapdf/font_error.hpp"
#include "osmirapdf/interchange_error.hpp"
#include "osmirapdf/model_error.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/save_error.hpp"
