#include "src/ical/echapper.h"
