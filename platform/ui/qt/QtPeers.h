// Qt widgets for the toolkit-neutral views. Containers lay their subviews out
// top to bottom; the installer's windows are built in code, so a plain
// layout is all a page needs.
#pragma once

#include <memory>

#include "platform/ui/Backend.h"

class QWidget;

namespace platform::ui {

// The widget of a peer, so that a window can place its content.
QWidget* widgetOf(ViewPeer& peer);
QWidget* widgetOf(WindowPeer& peer);

std::unique_ptr<WindowPeer> makeQtWindowPeer(Window& window);
std::unique_ptr<ViewPeer> makeQtViewPeer(View& view);
std::unique_ptr<TextFieldPeer> makeQtTextFieldPeer(TextField& field);
std::unique_ptr<ButtonPeer> makeQtButtonPeer(Button& button);
std::unique_ptr<ProgressPeer> makeQtProgressPeer(ProgressIndicator& indicator);
std::unique_ptr<ImagePeer> makeQtImagePeer(ImageView& view);
std::unique_ptr<TabViewPeer> makeQtTabViewPeer(TabView& view);
std::unique_ptr<TableViewPeer> makeQtTableViewPeer(TableView& view);
std::unique_ptr<CustomViewPeer> makeQtCustomViewPeer(CustomView& view);

}  // namespace platform::ui
