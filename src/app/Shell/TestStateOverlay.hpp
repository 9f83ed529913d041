// The test overlay of a "--ui-testing" window: nine practically invisible labels in the
// bottom-trailing corner of the area it lies over, each named by its identifier ("test.segmentCount"
// ...), showing its prefix and value ("s:3") and carrying the bare value in the dynamic property
// "value" and in its accessible description, for automated UI tests. It lets every pointer event
// through and follows the hub's document as it changes.
#pragma once

#include <array>
#include <memory>

#include <QWidget>

class QLabel;

namespace zintrel {

class EditorHub;
class ViewBinding;

class TestStateOverlay final : public QWidget {
public:
    // Lies over all of `parent` and follows its size.
    TestStateOverlay(std::shared_ptr<EditorHub> hub, QWidget* parent);
    ~TestStateOverlay() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();

    std::shared_ptr<EditorHub> hub_;
    std::array<QLabel*, 9> labels_{};
    std::unique_ptr<ViewBinding> binding_;
};

}  // namespace zintrel
