// libecal, and the GLib helpers of the Linux stores under the names the
// GNOME store's code uses.
#ifndef TAMSA_EDS_GLIB_H_
#define TAMSA_EDS_GLIB_H_

#include <libecal/libecal.h>

#include "src/reader/glib.h"

namespace tamsa::eds {

using reader::check;
using reader::native;
using reader::owned;
using reader::Ref;
using reader::Refused;
using reader::share;
using reader::StoreError;
using reader::Unref;

}  // namespace tamsa::eds

#endif  // TAMSA_EDS_GLIB_H_
