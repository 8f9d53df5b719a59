coroutine.wrap(function() error("in coroutine") end)()
