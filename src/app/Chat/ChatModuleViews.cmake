# The chat module's ready-made views (conversation list, message bubble, tool-call card, image row,
# model pickers) over their rules in the chat's logic library, and a small gallery program that
# shows them (nothing in the application places them).
add_library(ZintrelAppChatModuleViews STATIC
  Chat/ChatModuleStyle.cpp Chat/ConversationView.cpp Chat/MessageBubble.cpp Chat/MessageImagesView.cpp
  Chat/ModelPicker.cpp Chat/ToolCallView.cpp)
target_link_libraries(ZintrelAppChatModuleViews PUBLIC ZintrelAppChatLogic ZintrelAppChatImages ZintrelAppStyle
                      ZintrelAppShell ZintrelAppTree)
target_precompile_headers(ZintrelAppChatModuleViews REUSE_FROM ZintrelAppViewer)

add_executable(zintrel-chat-gallery Chat/ChatModuleGallery.cpp)
target_link_libraries(zintrel-chat-gallery PRIVATE ZintrelAppChatModuleViews)
target_precompile_headers(zintrel-chat-gallery REUSE_FROM ZintrelAppViewer)
