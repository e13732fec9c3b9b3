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
