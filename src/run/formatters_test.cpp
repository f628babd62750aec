#include "src/run/formatters.h"
