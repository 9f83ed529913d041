/*
 * Renders a save status as plain text by visiting whichever case its variant holds.
 */
#include "SharedUIModel/FileSessions/SaveStatus.hpp"

#include "ZintrelCore/Base/Overloaded.hpp"

namespace zintrel {

std::string SaveStatus::description() const {
    // std::visit needs one result type from every branch; without the explicit std::string, the
    // bare literals would yield const char* beside the error branch's string.
    return std::visit(Overloaded{[](const Saved&) -> std::string { return "saved"; },
                                 [](const NotSaved&) -> std::string { return "notSaved"; },
                                 [](const ReadOnly&) -> std::string { return "readOnly"; },
                                 [](const SaveError& error) { return "saveError(" + error.message + ")"; }},
                      value_);
}

}  // namespace zintrel
