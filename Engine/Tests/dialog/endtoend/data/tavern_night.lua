-- Plays "tavern_night.dlog" end to end. The test calls NightFrame(n)
-- after each frame's dialog step; NightName (filled by the test) names
-- each object's "dlg_id: " text. Say prints, so the lines fall in among
-- the console's own in the order they happen.
night = {step = "first offer"}

function Say(text) print(text) end

local function Name(idText) return NightName[idText] or tostring(idText) end

function NightBegin(id) Say("dialog begin " .. id) end
function NightEnd(id) Say("dialog end " .. id) end
function NightAvailable(id) Say("choices available " .. id) end
function NightChanged(id) Say("choices changed " .. id) end
function NightNodeBegin(dlg, node, id, count) Say("begin " .. dlg .. " " .. Name(node) .. " " .. id .. " " .. count) end
function NightNodeEnd(dlg, node, id, count) Say("end " .. dlg .. " " .. Name(node) .. " " .. id .. " " .. count) end

DlgAddCallbackDialogBegin("NightBegin")
DlgAddCallbackDialogEnd("NightEnd")
DlgAddCallbackChoicesAvailable("NightAvailable")
DlgAddCallbackChoicesChanged("NightChanged")
DlgSetCallbackNodeBegin("NightNodeBegin", "all")
DlgSetCallbackNodeEnd("NightNodeEnd", "all")

-- The offered choices by name, with their first lines; remembers their
-- input ids by name.
local function Offer(id)
  local choices = DlgGetChoices(id)
  local names = {}
  night.ids = {}
  for i, choice in ipairs(choices) do
    local name = Name(choice["Choice Object ID"])
    names[#names + 1] = name .. " \"" .. choice["First Line"] .. "\""
    night.ids[name] = choice["Choice ID"]
  end
  return table.concat(names, ", ")
end

function NightStart(label)
  night.run = DlgRun("tavern_night", "start")
  Say(label .. ": DlgRun " .. night.run)
end

function NightFrame(n)
  local id = night.run
  if not DlgIsRunning(id) then return end
  local node = DlgGetCurrentNode(id)
  local offer = Offer(id)
  Say("frame " .. n .. ": at " .. (node and Name(node) or "nil") .. "; choices: " .. offer)
  if night.step == "first offer" and night.ids.first then
    night.old = night.ids.first
    DlgSelectChoice(id, night.ids.first)
    Say("selected first")
    night.step = "second offer"
  elseif night.step == "second offer" and night.ids.second then
    DlgSelectChoice(id, night.old)
    DlgSelectChoice(id, night.ids.second)
    Say("selected second")
    night.step = "done"
  elseif night.step == "done" and night.ids.second then
    DlgSelectChoice(id, night.ids.second)
    Say("selected second")
  end
end
