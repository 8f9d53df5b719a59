-- tiny: 1
-- Richards: the operating-system scheduler simulation, written with classes
-- (metatables whose "__index" chains reach base classes) and method calls.
-- Each run must end with the well-known queue and hold counts. Size: runs.
local runs = tonumber(arg and arg[1]) or 150
local COUNT = 1000
local EXPECTED_QUEUE_COUNT, EXPECTED_HOLD_COUNT = 2322, 928

local ID_IDLE, ID_WORKER, ID_HANDLER_A, ID_HANDLER_B, ID_DEVICE_A, ID_DEVICE_B = 1, 2, 3, 4, 5, 6
local KIND_DEVICE, KIND_WORK = 0, 1
local DATA_SIZE = 4
local STATE_RUNNING, STATE_RUNNABLE, STATE_SUSPENDED, STATE_HELD = 0, 1, 2, 4
local STATE_SUSPENDED_RUNNABLE = STATE_SUSPENDED + STATE_RUNNABLE

-- A class whose instances find methods in it, then in its base.
local function class(base)
  local c = {}
  c.__index = c
  if base then setmetatable(c, {__index = base}) end
  return c
end

-- Bitwise helpers on values below 2^16.
local function hasBit(v, bit) return v % (bit + bit) >= bit end
local function xor16(a, b)
  local r, bit = 0, 1
  for _ = 1, 16 do
    if (a % 2 == 1) ~= (b % 2 == 1) then r = r + bit end
    a, b, bit = (a - a % 2) / 2, (b - b % 2) / 2, bit + bit
  end
  return r
end

local Packet = class()
function Packet.new(link, id, kind)
  local a2 = {}
  for i = 1, DATA_SIZE do a2[i] = 0 end
  return setmetatable({link = link, id = id, kind = kind, a1 = 0, a2 = a2}, Packet)
end
function Packet:addTo(queue)
  self.link = nil
  if queue == nil then return self end
  local next = queue
  local peek = next.link
  while peek ~= nil do
    next = peek
    peek = next.link
  end
  next.link = self
  return queue
end

local Tcb = class()
function Tcb.new(link, id, priority, queue, task)
  local state = queue == nil and STATE_SUSPENDED or STATE_SUSPENDED_RUNNABLE
  return setmetatable({link = link, id = id, priority = priority, queue = queue, task = task, state = state}, Tcb)
end
function Tcb:setRunning() self.state = STATE_RUNNING end
function Tcb:markAsNotHeld()
  if hasBit(self.state, STATE_HELD) then self.state = self.state - STATE_HELD end
end
function Tcb:markAsHeld()
  if not hasBit(self.state, STATE_HELD) then self.state = self.state + STATE_HELD end
end
function Tcb:isHeldOrSuspended()
  return hasBit(self.state, STATE_HELD) or self.state == STATE_SUSPENDED
end
function Tcb:markAsSuspended()
  if not hasBit(self.state, STATE_SUSPENDED) then self.state = self.state + STATE_SUSPENDED end
end
function Tcb:markAsRunnable()
  if not hasBit(self.state, STATE_RUNNABLE) then self.state = self.state + STATE_RUNNABLE end
end
function Tcb:run()
  local packet
  if self.state == STATE_SUSPENDED_RUNNABLE then
    packet = self.queue
    self.queue = packet.link
    self.state = self.queue == nil and STATE_RUNNING or STATE_RUNNABLE
  end
  return self.task:run(packet)
end
function Tcb:checkPriorityAdd(task, packet)
  if self.queue == nil then
    self.queue = packet
    self:markAsRunnable()
    if self.priority > task.priority then return self end
  else
    self.queue = packet:addTo(self.queue)
  end
  return task
end

local Scheduler = class()
function Scheduler.new()
  return setmetatable({queueCount = 0, holdCount = 0, blocks = {}, list = nil, currentTcb = nil, currentId = nil},
                      Scheduler)
end
function Scheduler:addTask(id, priority, queue, task)
  self.currentTcb = Tcb.new(self.list, id, priority, queue, task)
  self.list = self.currentTcb
  self.blocks[id] = self.currentTcb
end
function Scheduler:addRunningTask(id, priority, queue, task)
  self:addTask(id, priority, queue, task)
  self.currentTcb:setRunning()
end
function Scheduler:schedule()
  self.currentTcb = self.list
  while self.currentTcb ~= nil do
    if self.currentTcb:isHeldOrSuspended() then
      self.currentTcb = self.currentTcb.link
    else
      self.currentId = self.currentTcb.id
      self.currentTcb = self.currentTcb:run()
    end
  end
end
function Scheduler:release(id)
  local tcb = self.blocks[id]
  if tcb == nil then return tcb end
  tcb:markAsNotHeld()
  if tcb.priority > self.currentTcb.priority then return tcb end
  return self.currentTcb
end
function Scheduler:holdCurrent()
  self.holdCount = self.holdCount + 1
  self.currentTcb:markAsHeld()
  return self.currentTcb.link
end
function Scheduler:suspendCurrent()
  self.currentTcb:markAsSuspended()
  return self.currentTcb
end
function Scheduler:queue(packet)
  local t = self.blocks[packet.id]
  if t == nil then return t end
  self.queueCount = self.queueCount + 1
  packet.link = nil
  packet.id = self.currentId
  return t:checkPriorityAdd(self.currentTcb, packet)
end

-- Tasks share the constructor and the scheduler's services through Task.
local Task = class()
function Task:init(scheduler, v1, v2)
  self.scheduler, self.v1, self.v2 = scheduler, v1, v2
  return self
end
function Task:suspend() return self.scheduler:suspendCurrent() end

local IdleTask = class(Task)
function IdleTask.new(scheduler, v1, count)
  local t = setmetatable({}, IdleTask):init(scheduler, v1, nil)
  t.count = count
  return t
end
function IdleTask:run()
  self.count = self.count - 1
  if self.count == 0 then return self.scheduler:holdCurrent() end
  if self.v1 % 2 == 0 then
    self.v1 = self.v1 / 2
    return self.scheduler:release(ID_DEVICE_A)
  end
  self.v1 = xor16((self.v1 - 1) / 2, 0xD008)
  return self.scheduler:release(ID_DEVICE_B)
end

local DeviceTask = class(Task)
function DeviceTask.new(scheduler) return setmetatable({}, DeviceTask):init(scheduler, nil, nil) end
function DeviceTask:run(packet)
  if packet == nil then
    if self.v1 == nil then return self:suspend() end
    local v = self.v1
    self.v1 = nil
    return self.scheduler:queue(v)
  end
  self.v1 = packet
  return self.scheduler:holdCurrent()
end

local WorkerTask = class(Task)
function WorkerTask.new(scheduler, v1, v2) return setmetatable({}, WorkerTask):init(scheduler, v1, v2) end
function WorkerTask:run(packet)
  if packet == nil then return self:suspend() end
  self.v1 = self.v1 == ID_HANDLER_A and ID_HANDLER_B or ID_HANDLER_A
  packet.id = self.v1
  packet.a1 = 0
  for i = 1, DATA_SIZE do
    self.v2 = self.v2 + 1
    if self.v2 > 26 then self.v2 = 1 end
    packet.a2[i] = self.v2
  end
  return self.scheduler:queue(packet)
end

local HandlerTask = class(Task)
function HandlerTask.new(scheduler) return setmetatable({}, HandlerTask):init(scheduler, nil, nil) end
function HandlerTask:run(packet)
  if packet ~= nil then
    if packet.kind == KIND_WORK then self.v1 = packet:addTo(self.v1)
    else self.v2 = packet:addTo(self.v2) end
  end
  if self.v1 ~= nil then
    local count = self.v1.a1
    if count < DATA_SIZE then
      if self.v2 ~= nil then
        local v = self.v2
        self.v2 = self.v2.link
        v.a1 = self.v1.a2[count + 1]
        self.v1.a1 = count + 1
        return self.scheduler:queue(v)
      end
    else
      local v = self.v1
      self.v1 = self.v1.link
      return self.scheduler:queue(v)
    end
  end
  return self:suspend()
end

local function runRichards()
  local s = Scheduler.new()
  s:addRunningTask(ID_IDLE, 0, nil, IdleTask.new(s, 1, COUNT))
  local queue = Packet.new(nil, ID_WORKER, KIND_WORK)
  queue = Packet.new(queue, ID_WORKER, KIND_WORK)
  s:addTask(ID_WORKER, 1000, queue, WorkerTask.new(s, ID_HANDLER_A, 0))
  queue = Packet.new(nil, ID_DEVICE_A, KIND_DEVICE)
  queue = Packet.new(queue, ID_DEVICE_A, KIND_DEVICE)
  queue = Packet.new(queue, ID_DEVICE_A, KIND_DEVICE)
  s:addTask(ID_HANDLER_A, 2000, queue, HandlerTask.new(s))
  queue = Packet.new(nil, ID_DEVICE_B, KIND_DEVICE)
  queue = Packet.new(queue, ID_DEVICE_B, KIND_DEVICE)
  queue = Packet.new(queue, ID_DEVICE_B, KIND_DEVICE)
  s:addTask(ID_HANDLER_B, 3000, queue, HandlerTask.new(s))
  s:addTask(ID_DEVICE_A, 4000, nil, DeviceTask.new(s))
  s:addTask(ID_DEVICE_B, 5000, nil, DeviceTask.new(s))
  s:schedule()
  return s.queueCount, s.holdCount
end

local good = 0
local queueCount, holdCount
for _ = 1, runs do
  queueCount, holdCount = runRichards()
  if queueCount == EXPECTED_QUEUE_COUNT and holdCount == EXPECTED_HOLD_COUNT then good = good + 1 end
end
print("richards", runs, queueCount, holdCount, good == runs)
