// The one file of a local calendar that the tool opens itself.
#ifndef TAMSA_EDS_READABLE_H_
#define TAMSA_EDS_READABLE_H_

#include <libedataserver/libedataserver.h>

namespace tamsa::eds {

// Whether a local calendar's file, when there is one, can be read. The local
// backend keeps a calendar in the file its source names, else in
// calendar.ics of the calendar's own folder; a file there that it cannot
// read it takes for no file, and replaces with an empty calendar.
bool readable(ESource* source);

}  // namespace tamsa::eds

#endif  // TAMSA_EDS_READABLE_H_
