#include "history/history_recorder.h"
