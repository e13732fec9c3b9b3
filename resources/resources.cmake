# Message tables, compiled into kq_messages with the Qt resource system.
# Included from src/CMakeLists.txt once kq_messages exists.
#
# For a static library Qt builds the resource as an object library that is
# linked into every executable using kq_messages, so its registration runs at
# start-up there; messages.cpp also calls Q_INIT_RESOURCE before the first
# lookup, which keeps the texts available however the library is linked.
set(KQ_MESSAGE_FILES
  ${CMAKE_CURRENT_LIST_DIR}/messages_en.tsv
  ${CMAKE_CURRENT_LIST_DIR}/messages_ja.tsv
)
qt_add_resources(kq_messages "kq_messages"
  PREFIX "/messages"
  BASE ${CMAKE_CURRENT_LIST_DIR}
  FILES ${KQ_MESSAGE_FILES}
)

# Message names for code: message_names.tsv becomes messages/message_ids.h in
# the build tree (namespace Msg), rewritten when the names table changes.
set(KQ_MESSAGE_IDS_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(KQ_MESSAGE_IDS_HEADER ${KQ_MESSAGE_IDS_DIR}/messages/message_ids.h)
add_custom_command(
  OUTPUT ${KQ_MESSAGE_IDS_DIR}/message_ids.stamp
  BYPRODUCTS ${KQ_MESSAGE_IDS_HEADER}
  COMMAND ${CMAKE_COMMAND} -DNAMES=${CMAKE_CURRENT_LIST_DIR}/message_names.tsv
          -DOUTPUT=${KQ_MESSAGE_IDS_HEADER} -P ${CMAKE_CURRENT_LIST_DIR}/message_ids.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${KQ_MESSAGE_IDS_DIR}/message_ids.stamp
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/message_names.tsv ${CMAKE_CURRENT_LIST_DIR}/message_ids.cmake
  COMMENT "Generating messages/message_ids.h"
  VERBATIM)
add_custom_target(kq_message_ids DEPENDS ${KQ_MESSAGE_IDS_DIR}/message_ids.stamp)
add_dependencies(kq_messages kq_message_ids)
target_include_directories(kq_messages PUBLIC ${KQ_MESSAGE_IDS_DIR})
