#include "sorvex/workfield_class.h"

void InitWorkFieldParams(WorkFieldParams* params)
{
    *params = WorkFieldParams{2, 2, 290, 300, -1, nullptr, 0, 0, 0, 0, 0, 1, 0, 0x300, -1, 1, nullptr, nullptr, {}};
}
