#include "src/run/run.h"
