#include "modules/dsk_module/rx_layout.h"

int64_t RxSectorOffset(int track, int sector, int sectorBytes, bool logicalLayout)
{
    if (!logicalLayout)
        return (static_cast<int64_t>(track) * kRxSectorsPerTrack + sector - 1) * sectorBytes;
    int skew = (6 * track - 6) % kRxSectorsPerTrack;
    int q = sector - 1 - skew;
    if (q < 0)
        q += kRxSectorsPerTrack;
    int logical = (q % 2 == 0) ? q / 2 : (q + 25) / 2;
    return (static_cast<int64_t>(track - 1) * kRxSectorsPerTrack + logical) * sectorBytes;
}
