#include "src/run/event-block.h"
