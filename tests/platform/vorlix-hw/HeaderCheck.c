/* Compiled as C99: both headers must be valid C, and the functions callable from C. */
#include "vorlix_hw.h"
#include "vorlix_hw_test.h"

/* Stores the event code where user_data points; the value is ignored. */
static void OnEvent(void* user_data, uint32_t code, uint32_t value) {
  (void)value;
  *(uint32_t*)user_data = code;
}

/* Returns 0 when the opened handle is nonzero and the fired overflow event reached OnEvent. It
   returns 1 otherwise, including when the call log has no first entry. */
int vorlix_hw_c_header_check(void) {
  uint32_t last = 0;
  vorlix_hw_test_call call;
  uint32_t h;
  vorlix_hw_test_reset();
  vorlix_hw_init();
  vorlix_hw_devicelist_update();
  h = vorlix_hw_devicelistitem_open_oscilloscope(VORLIX_HW_ID_KIND_PRODUCT,
                                                 VORLIX_HW_PRODUCT_HX730);
  vorlix_hw_object_set_event_callback(h, OnEvent, &last);
  vorlix_hw_test_fire_event(VORLIX_HW_EVENT_DATA_OVERFLOW, 0);
  if (!vorlix_hw_test_call_log_entry(0, &call)) return 1;
  vorlix_hw_fini();
  return h != 0 && last == VORLIX_HW_EVENT_DATA_OVERFLOW ? 0 : 1;
}
