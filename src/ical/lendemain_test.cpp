#include "src/ical/lendemain.h"
