#include "Tarnivo/TaskPresenter.h"

#include "Lib/uTypes.h"

namespace {

// Shows nothing: the exercise is set up and the generator goes on.
class TSilentTaskPresenter final : public TTaskPresenter {
public:
    [[nodiscard]] QString Execute() override { return Ok; }
};

TSilentTaskPresenter SilentPresenter;
TTaskPresenter *RegisteredPresenter = nullptr;

} // namespace

void SetTaskPresenter(TTaskPresenter *Presenter)
{
    RegisteredPresenter = Presenter;
}

TTaskPresenter &TaskPresenter()
{
    return RegisteredPresenter ? *RegisteredPresenter : SilentPresenter;
}
