// How a document window opens another one (the window group "main-document"): the application
// makes a new window with its own editor hub and shows it; that window then takes whatever the hub's
// process-wide hand-over values hold when it first appears.
#pragma once

namespace zintrel {

class WindowManager {
public:
    virtual ~WindowManager() = default;
    virtual void openDocumentWindow() = 0;
};

}  // namespace zintrel
