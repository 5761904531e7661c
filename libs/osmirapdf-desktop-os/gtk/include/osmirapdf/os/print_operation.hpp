#pragma once

// Printing a producer's pages through GTK's print dialog, each sheet the size of its
// page, each page an image drawn from the producer's bands.
//
// The main thread never waits for the producer: the operation runs asynchronously
// (the call returns while the dialog is up), each page's drawing is deferred and
// handed to a thread of its own, "print-bands", which asks the producer for the
// page and sends each band back to the main thread, where it is drawn. The page ends
// (GTK is told it is drawn) after its last band or its first error. An error cancels
// the operation; pages GTK asks for afterwards are skipped at once.

#include <gtk/gtk.h>

#include <memory>

#include "osmirapdf/os/print_pages.hpp"

namespace osmirapdf::os {

// Runs the print; `ended` is told its outcome once, on the main thread, when the
// operation has finished, which may be before this returns (the export action, a
// refusal). Off the main thread it answers NotMainThread at once without touching
// GTK. `parent` may be null.
void run_print_operation(GtkWindow* parent, PrintJob job, std::unique_ptr<PrintPages> pages, PrintEnded ended);

}  // namespace osmirapdf::os
