#pragma once

#include <memory>

namespace casefolio::about {
class Tvarsion;
}
namespace casefolio::app {
class TForm1;
}
namespace casefolio::data {
class EngineWarmUp;
class TDM;
} // namespace casefolio::data
namespace casefolio::entry {
class Ttoroku_kiji;
}
namespace casefolio::list {
class Tkiji_ichiran;
}

namespace casefolio::app {

// Everything the application creates at start-up, in creation order. Destroying it destroys
// the windows in reverse order and the data module last, which commits an open transaction.
struct Components {
    Components();
    ~Components();
    Components(const Components&) = delete;
    Components& operator=(const Components&) = delete;

    std::unique_ptr<data::TDM> dm;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<entry::Ttoroku_kiji> toroku_kiji;
    std::unique_ptr<list::Tkiji_ichiran> kiji_ichiran;
    std::unique_ptr<about::Tvarsion> varsion;
    // Loads the database engine in the background once the main menu shows.
    std::unique_ptr<data::EngineWarmUp> engineWarmUp;
};

// Settings of the application object that every run needs: translations of the standard
// dialog buttons, the windows' font, the password prompt.
void initializeApplication();

// Creates the data module and the windows in order, running each creation handler before the
// next object is created; an error in a creation handler is shown and start-up goes on.
std::unique_ptr<Components> createComponents();

// The program: returns the exit code.
int Project1(int argc, char** argv);

} // namespace casefolio::app
