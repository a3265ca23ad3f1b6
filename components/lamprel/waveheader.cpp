/*
 * Sets the header's starting values, with the data size at the 32-bit maximum and the RIFF size,
 * 0xFFFFFFDB, 36 below it.
 */
#include "components/lamprel/waveheader.h"

TWaveHeader WaveHeader{{'R', 'I', 'F', 'F'},
                       0xFFFFFFDBu,
                       {'W', 'A', 'V', 'E'},
                       {'f', 'm', 't', ' '},
                       16,
                       1,
                       1,
                       6000,
                       6000,
                       1,
                       8,
                       {'d', 'a', 't', 'a'},
                       0xFFFFFFFFu};
