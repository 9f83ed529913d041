// A view of a document window that shows task panels over the document (the CAD content). An open
// panel may hold changes the user has not accepted (a live preview, a live mate edit), and they
// are in the window's document while it is open. Before the window's document is saved on
// quitting, or let go on closing, the window asks the view to end its panels, so that nothing
// unaccepted reaches the file.
#pragma once

namespace zintrel {

class TaskPanelHost {
public:
    virtual ~TaskPanelHost() = default;

    // Ends every open task panel at once as its Cancel would: its live changes taken back, no undo
    // step of its own left behind. Work a panel has already handed off (an export writing its
    // file) goes on.
    virtual void endTaskPanels() = 0;
};

}  // namespace zintrel
