// The functions of libvorlix-hw and libvorlix-m that HX730 calls. They are reached through this one
// table, so that a test can put its own function in the place of any of them (to log the calls or
// to play an instrument that the simulation does not offer); the program never changes it.
#pragma once

#include "vorlix_hw.h"
#include "vorlix_m.h"

namespace meter {

struct TLibraries {
    decltype(&vorlix_hw_init) hw_init = &vorlix_hw_init;
    decltype(&vorlix_hw_fini) hw_fini = &vorlix_hw_fini;
    decltype(&vorlix_hw_devicelist_update) hw_devicelist_update = &vorlix_hw_devicelist_update;
    decltype(&vorlix_hw_devicelistitem_open_oscilloscope) hw_devicelistitem_open_oscilloscope =
        &vorlix_hw_devicelistitem_open_oscilloscope;
    decltype(&vorlix_hw_devicelist_remove_unused_devices) hw_devicelist_remove_unused_devices =
        &vorlix_hw_devicelist_remove_unused_devices;
    decltype(&vorlix_hw_device_get_name) hw_device_get_name = &vorlix_hw_device_get_name;
    decltype(&vorlix_hw_device_get_serial_number) hw_device_get_serial_number = &vorlix_hw_device_get_serial_number;
    decltype(&vorlix_hw_device_get_driver_version) hw_device_get_driver_version = &vorlix_hw_device_get_driver_version;
    decltype(&vorlix_hw_device_get_firmware_version) hw_device_get_firmware_version =
        &vorlix_hw_device_get_firmware_version;
    decltype(&vorlix_hw_oscilloscope_set_measure_mode) hw_oscilloscope_set_measure_mode =
        &vorlix_hw_oscilloscope_set_measure_mode;
    decltype(&vorlix_hw_object_set_event_callback) hw_object_set_event_callback = &vorlix_hw_object_set_event_callback;
    decltype(&vorlix_hw_oscilloscope_set_sample_frequency) hw_oscilloscope_set_sample_frequency =
        &vorlix_hw_oscilloscope_set_sample_frequency;
    decltype(&vorlix_hw_oscilloscope_set_record_length) hw_oscilloscope_set_record_length =
        &vorlix_hw_oscilloscope_set_record_length;
    decltype(&vorlix_hw_object_io) hw_object_io = &vorlix_hw_object_io;
    decltype(&vorlix_hw_oscilloscope_start) hw_oscilloscope_start = &vorlix_hw_oscilloscope_start;
    decltype(&vorlix_hw_oscilloscope_get_data_raw) hw_oscilloscope_get_data_raw = &vorlix_hw_oscilloscope_get_data_raw;
    decltype(&vorlix_hw_oscilloscope_channel_get_range) hw_oscilloscope_channel_get_range =
        &vorlix_hw_oscilloscope_channel_get_range;
    decltype(&vorlix_hw_oscilloscope_channel_get_data_raw_value_range)
        hw_oscilloscope_channel_get_data_raw_value_range = &vorlix_hw_oscilloscope_channel_get_data_raw_value_range;
    decltype(&vorlix_hw_oscilloscope_channel_is_range_max_reachable) hw_oscilloscope_channel_is_range_max_reachable =
        &vorlix_hw_oscilloscope_channel_is_range_max_reachable;

    decltype(&vorlix_m_init) m_init = &vorlix_m_init;
    decltype(&vorlix_m_fini) m_fini = &vorlix_m_fini;
    decltype(&vorlix_m_bit_mask_test_u16) m_bit_mask_test_u16 = &vorlix_m_bit_mask_test_u16;
    decltype(&vorlix_m_bit_mask_set_u16) m_bit_mask_set_u16 = &vorlix_m_bit_mask_set_u16;
    decltype(&vorlix_m_convert_i16f32) m_convert_i16f32 = &vorlix_m_convert_i16f32;
    decltype(&vorlix_m_trigger_edge_rising_i16) m_trigger_edge_rising_i16 = &vorlix_m_trigger_edge_rising_i16;
    decltype(&vorlix_m_square_sum_f32) m_square_sum_f32 = &vorlix_m_square_sum_f32;
    decltype(&vorlix_m_index_max_f32) m_index_max_f32 = &vorlix_m_index_max_f32;
    decltype(&vorlix_m_sum_f32) m_sum_f32 = &vorlix_m_sum_f32;
};

// The table the program calls through; it starts with the libraries' own functions.
extern TLibraries Libraries;

}  // namespace meter
