#include "src/store/dates.h"
