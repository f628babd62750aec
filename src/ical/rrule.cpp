#include "src/ical/rrule.h"
