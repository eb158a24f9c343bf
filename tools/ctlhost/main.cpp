// vantrel-ctlhost: the suite's control test container. Hosts controls from
// the module registry in a grid, sets their properties and calls their
// methods by name, and prints every event they fire.

#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/com/registry.h"
#include "tools/ctlhost/control_cell.h"
#include "tools/ctlhost/host_options.h"
#include "tools/ctlhost/host_window.h"

namespace {

using namespace vtl::ctlhost;

// 2 is returned before the event loop runs: either the command line is not understood or a control
// cannot be created. 1 and 3 are set later, and the most recent failure wins.
enum ExitCode { kOk = 0, kActionFailed = 1, kStartFailed = 2, kScreenshotFailed = 3 };

// Each line is flushed as it is written, so a process reading the pipe sees events as they happen.
void printLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    // argv[0] is skipped; only the options are parsed.
    const auto options = parseOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) {
        std::fprintf(stderr, "vantrel-ctlhost: %s\n%s", error.c_str(), usage().c_str());
        return kStartFailed;
    }
    if (options->help) {
        std::fputs(usage().c_str(), stdout);
        return kOk;
    }
    vtl::com::Registry& registry = vtl::com::Registry::instance();
    // Folders are scanned before --modules is handled, so the listing includes the modules they
    // add.
    for (const auto& folder : options->moduleFolders)
        registry.scan(folder);
    if (options->listModules) {
        std::fputs(registry.describe().c_str(), stdout);
        return kOk;
    }

    QApplication app(argc, argv);
    // At least one cell, so a host with no controls still has a window to show.
    const int count = std::max<int>(1, int(options->cells.size()));
    int columns = options->columns, rows = options->rows;
    if (!columns) {
        // The default grid is as square as fits. With 5 controls, columns = ceil(sqrt 5) = 3 and
        // rows = (5+2)/3 = 2.
        columns = int(std::ceil(std::sqrt(double(count))));
        rows = (count + columns - 1) / columns;
    }
    int exitCode = kOk;
    {
        // This scope ends the window and cells before QApplication is destroyed.
        HostWindow window(columns, rows);
        std::vector<std::unique_ptr<ControlCell>> cells;
        vtl::qt::PropertyFrame* properties = nullptr;  // the cell's, while open
        for (size_t i = 0; i < options->cells.size(); ++i) {
            auto cell = std::make_unique<ControlCell>(int(i), printLine);
            // Stops at the first control that cannot be created; create has already printed why.
            if (!cell->create(options->cells[i].control)) return kStartFailed;
            QWidget* frame = window.cell(int(i));
            // A control without a widget leaves its frame empty.
            if (QWidget* widget = cell->createWindow(frame)) frame->layout()->addWidget(widget);
            // Right-clicks the control leaves alone reach its cell.
            frame->setContextMenuPolicy(Qt::CustomContextMenu);
            QObject::connect(frame, &QWidget::customContextMenuRequested, frame,
                             [frame, &window, cell = cell.get()](const QPoint& at) {
                                 QMenu menu(frame);
                                 QAction* properties = menu.addAction("Properties\u2026");
                                 // The entry is disabled when the control and its graph offer no
                                 // pages.
                                 properties->setEnabled(!cell->pageSources().empty());
                                 if (menu.exec(frame->mapToGlobal(at)) == properties)
                                     cell->openProperties(&window);
                             });
            cells.push_back(std::move(cell));
        }
        window.show();

        // Profile sections are Cell0, Cell1, and so on, matching the cell index.
        const auto section = [](size_t i) { return "Cell" + std::to_string(i); };
        // Actions run once the window is shown, so controls see their real size.
        QTimer::singleShot(0, &app, [&] {
            // With no file given, an empty profile stands in and nothing is loaded into the cells.
            const auto loaded = options->loadProperties.empty()
                                    ? vtl::common::Profile()
                                    : vtl::common::Profile::load(options->loadProperties);
            for (size_t i = 0; i < cells.size(); ++i) {
                if (!options->loadProperties.empty() &&
                    !cells[i]->loadProperties(loaded, section(i)))
                    exitCode = kActionFailed;
                // Per cell, saved properties come first, then the common actions, then the cell's
                // own actions.
                for (const auto* list : {&options->common, &options->cells[i].actions}) {
                    for (const Action& action : *list) {
                        if (!cells[i]->run(action)) exitCode = kActionFailed;
                    }
                }
            }
        });
        // 0.5 seconds becomes 500 ms; fractions of a millisecond are cut off.
        const int afterMs = int(options->screenshotAfterS * 1000);
        // The pages open once the controls have started and built their graphs.
        auto openProperties = [&] {
            if (!options->propertiesCell) return;
            properties = cells[size_t(*options->propertiesCell)]->openProperties(
                &window, options->propertiesFilter);
            if (!properties) exitCode = kActionFailed;
        };
        if (options->screenshot.empty()) {
            QTimer::singleShot(afterMs, &app, openProperties);
        } else {
            QTimer::singleShot(afterMs, &app, openProperties);
            // A moment later, so that the pages have been laid out and painted.
            QTimer::singleShot(afterMs + (options->propertiesCell ? 300 : 0), &app, [&] {
                const QImage image = window.grab().toImage();
                auto save = [&](const QImage& picture, const std::string& path) {
                    if (picture.save(QString::fromStdString(path), "PNG")) {
                        printLine("screenshot " + path);
                    } else {
                        printLine("error: cannot save the screenshot " + path);
                        exitCode = kScreenshotFailed;
                    }
                };
                save(image, options->screenshot);
                if (properties) {
                    std::string base = options->screenshot;
                    // Drops a trailing ".png", so shot.png gives shot-page-0.png, shot-page-1.png
                    // and so on. A name without it keeps its full name before the suffix.
                    if (base.size() > 4 && base.ends_with(".png")) base.resize(base.size() - 4);
                    for (int p = 0; p < properties->pageCount(); ++p) {
                        // Each page is made current before it is grabbed, so every picture shows a
                        // different page.
                        properties->tabs()->setCurrentIndex(p);
                        save(properties->grab().toImage(),
                             base + "-page-" + std::to_string(p) + ".png");
                    }
                }
                // Taking the screenshot ends the run.
                app.quit();
            });
        }
        if (options->quitAfterS) {
            QTimer::singleShot(int(*options->quitAfterS * 1000), &app, &QApplication::quit);
        }
        // Returns once a timer, the screenshot or the last window closing quits the loop.
        app.exec();
        if (!options->saveProperties.empty()) {
            vtl::common::Profile saved;
            for (size_t i = 0; i < cells.size(); ++i) {
                // All cells go into one profile, and the file is written even if one of them
                // failed.
                if (!cells[i]->saveProperties(saved, section(i))) exitCode = kActionFailed;
            }
            std::ofstream out(options->saveProperties, std::ios::binary | std::ios::trunc);
            out << saved.text();
            // A failed open or write shows up here as a failed flush.
            if (!out.flush()) {
                printLine("error: cannot write " + options->saveProperties);
                exitCode = kActionFailed;
            }
        }
        // The controls and their windows go before the window and the application.
        cells.clear();
    }
    return exitCode;
}
