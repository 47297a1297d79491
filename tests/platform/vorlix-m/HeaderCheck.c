/* Compiled as C99: the header must be valid C, and its functions callable from C. */
#include "vorlix_m.h"

int vorlix_m_c_header_check(void) {
  const int16_t data[4] = {-900, -5, 3, 8};
  uint32_t position = 0;
  void* state = 0;
  float volts[4];
  double squares = 0;
  vorlix_m_trigger_edge_rising_i16(data, 4, -819, 0, &position, &state);
  vorlix_m_convert_i16f32(data, volts, 4, 0.5, 0.0);
  vorlix_m_square_sum_f32(volts, 4, &squares);
  return position == 2 && squares == 450.0 * 450.0 + 2.5 * 2.5 + 1.5 * 1.5 + 4.0 * 4.0 ? 0 : 1;
}
