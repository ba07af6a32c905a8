/*
 * Gives the drawing code a view of the application's tree state and turns the actions recorded
 * from it into application calls. The view borrows the tree, the expanded set and the texts by
 * reference, so it must not outlive the application; only the open note's path is a copy. Actions
 * run one after another, and those that need an answer put up a dialog.
 */
#include "app/tree_choices.hpp"

#include <variant>

#include "app/velm_app.hpp"
#include "platform/reveal.hpp"
#include "utils/overloaded.hpp"

using velmora::i18n::Text;

namespace velmora::app::file_tree {

namespace {

namespace d = dialogs;

void ask_rename(VelmApp& app, const RelPath& path) {
    const auto& t = app.tr();
    app.dialog.show(d::kind::NamePrompt{d::target::Rename{path}, std::string(t[Text::Rename]),
                                        std::string(t[Text::NewNameLabel]),
                                        rename_initial_name(path, path.to_fs(app.paths.notes_dir))});
}

// With protection off this goes straight to delete_path, which still asks about unsaved edits of
// an affected note.
void ask_delete(VelmApp& app, const action::Delete& o) {
    if (app.settings.delete_protection == config::DeleteProtection::None)
        app.delete_path(o.path);
    else
        app.dialog.show(d::kind::ConfirmDelete{o.path, "", o.is_folder});
}

// The folder travels inside the pending action, so the choice is kept while the question about
// unsaved edits is open.
void new_note(VelmApp& app, const std::optional<RelPath>& folder) {
    if (app.document.doc() && app.document.doc()->dirty)
        app.dialog.show(d::kind::UnsavedChanges{pending::NewNote{folder}});
    else
        app.prompt_new_note(folder);
}

void carry_out_one(VelmApp& app, const TreeAction& a) {
    std::visit(utils::Overloaded{
                   [&](const action::Open& o) { app.open_file(o.path); },
                   [&](const action::Toggle& o) {
                       // erase returns the number of keys removed: 1 for an expanded folder, which
                       // is now collapsed, and 0 for a collapsed one, which is then inserted.
                       if (!app.expanded.erase(o.key)) app.expanded.insert(o.key);
                   },
                   [&](const action::Rename& o) { ask_rename(app, o.path); },
                   [&](const action::MoveTo& o) {
                       app.dialog.show(d::kind::MoveTo{std::nullopt, o.path, move_targets(folder_paths(app.tree), o.path)});
                   },
                   [&](const action::Delete& o) { ask_delete(app, o); },
                   [&](const action::Reveal& o) {
                       (void)utils::reveal_in_file_manager(o.path.to_fs(app.paths.notes_dir));
                   },
                   [&](const action::NewNote& o) { new_note(app, o.folder); },
                   [&](const action::NewFolder& o) { app.prompt_new_folder(o.folder); },
                   [&](const action::OpenTodo&) { app.open_todo(); },
               },
               a);
}

}  // namespace

TreeView tree_view(const VelmApp& app) {
    std::optional<std::string> open;
    if (app.document.doc()) open = app.document.doc()->path.str();
    return TreeView{app.tree, app.expanded, std::move(open), app.tr()};
}

void carry_out(VelmApp& app, const std::vector<TreeAction>& actions) {
    for (const auto& a : actions) carry_out_one(app, a);
}

}  // namespace velmora::app::file_tree
