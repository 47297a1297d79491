// Reads the built shared library with the system's binutils, as a packager would.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return {};
    std::string output;
    std::array<char, 4096> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr)
        output += buffer.data();
    return output;
}

}  // namespace

TEST(SharedLibrary, ExportsOnlyTheLibraryFunctions) {
    // nm with -D reads the dynamic symbol table, --defined-only drops symbols imported from other
    // libraries, and --format=posix prints each symbol as its name, a type letter, then value and
    // size on one line.
    std::istringstream symbols(run(std::string("nm -D --defined-only --format=posix ") + VORLIX_NW_LIBRARY_FILE));
    std::set<std::string> exported;
    std::string name, type, rest;
    // Only the name and type fields are parsed; getline throws away the rest of the line, so the
    // next read starts at the next symbol's name.
    while (symbols >> name >> type) {
        std::getline(symbols, rest);
        exported.insert(name);
    }
    // If popen or nm failed, the output is empty and the loops below would pass with nothing
    // checked, so an empty set fails the test here.
    ASSERT_FALSE(exported.empty());
    // rfind with a start position of 0 can only match at the front, so it returns 0 exactly when
    // the name begins with the prefix; any export without it, data as well as code, fails.
    for (const auto& symbol : exported)
        EXPECT_EQ(symbol.rfind("vorlix_nw_", 0), 0u) << symbol << " is exported";
    for (const char* required : {"vorlix_nw_init", "vorlix_nw_fini", "vorlix_nw_get_version",
                                 "vorlix_nw_message_new_request", "vorlix_nw_message_data_size"})
        EXPECT_EQ(exported.count(required), 1u) << required << " is missing";
}

TEST(SharedLibrary, HasTheSonameOfVersionZero) {
    const std::string dynamic = run(std::string("readelf -d ") + VORLIX_NW_LIBRARY_FILE);
    // readelf -d prints the dynamic section, where the SONAME entry shows in this form; loaders
    // then link programs against the .so.0 name.
    EXPECT_NE(dynamic.find("Library soname: [libvorlix-nw.so.0]"), std::string::npos) << dynamic;
}

TEST(SharedLibrary, ExportsExactlyTheThirtyFourFunctionsOfTheInterface) {
    const std::set<std::string> interface = {
        "vorlix_nw_init",
        "vorlix_nw_fini",
        "vorlix_nw_get_version",
        "vorlix_nw_message_new_request",
        "vorlix_nw_message_new_response",
        "vorlix_nw_message_new_error_response",
        "vorlix_nw_message_new_event",
        "vorlix_nw_message_copy",
        "vorlix_nw_message_delete",
        "vorlix_nw_message_command",
        "vorlix_nw_message_request_id",
        "vorlix_nw_message_is_error",
        "vorlix_nw_message_error_code",
        "vorlix_nw_message_get_type",
        "vorlix_nw_message_get_priority",
        "vorlix_nw_message_set_priority",
        "vorlix_nw_message_data",
        "vorlix_nw_message_data_size",
        "vorlix_nw_connection_set_message_received_callback",
        "vorlix_nw_connection_set_connection_lost_callback",
        "vorlix_nw_connection_start",
        "vorlix_nw_connection_stop",
        "vorlix_nw_connection_send_message",
        "vorlix_nw_connection_get_queue_status",
        "vorlix_nw_connection_remove_messages_from_queue",
        "vorlix_nw_connection_delete",
        "vorlix_nw_connection_send_message_and_wait_for_response",
        "vorlix_nw_server_new_ipv4",
        "vorlix_nw_server_set_new_connection_callback",
        "vorlix_nw_server_start",
        "vorlix_nw_server_delete",
        "vorlix_nw_client_connect",
        "vorlix_nw_discovery_server_new",
        "vorlix_nw_discovery_server_delete",
    };
    // Checks the list itself: a duplicated name would collapse in the set and leave fewer than 34.
    ASSERT_EQ(interface.size(), 34u);
    std::istringstream symbols(run(std::string("nm -D --defined-only --format=posix ") + VORLIX_NW_LIBRARY_FILE));
    std::set<std::string> functions;
    std::string name, type, rest;
    while (symbols >> name >> type) {
        std::getline(symbols, rest);
        // Upper-case T marks a global symbol defined in the code section, so data and weak symbols
        // stay out and the comparison concerns functions only.
        if (type == "T")
            functions.insert(name);
    }
    // Set equality fails on an extra export as well as a missing one, which is stricter than the
    // prefix and five-name check above.
    EXPECT_EQ(functions, interface);
}
