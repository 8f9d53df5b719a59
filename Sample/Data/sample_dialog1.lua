-- The sample's branch dialog under the older dialog system (dialog system
-- 1): the tour loads this file and calls RunSampleDialog1 from its thread
-- only when the node-graph dialogs are off. Every dialog UI callback prints
-- its event and the instance id; the new-choice callback answers "Ask"
-- first, then "Bye" (and the one choice of the branch in between).
local function Dialog1Event(event, id)
  print("branch dialog " .. event .. " " .. id)
end
function Dialog1OnNewChoice(id)
  local names = {}
  for i = 1, DialogGetNumChoices(id) do
    names[i] = DialogGetChoiceName(id, i)
  end
  Dialog1Event("choices: " .. table.concat(names, " ") .. ";", id)
  local wanted = sampleDialog1Asked and "Bye" or "Ask"
  local pick = 1
  for i = 1, #names do
    if names[i] == wanted then
      pick = i
    end
  end
  if names[pick] == "Ask" then
    sampleDialog1Asked = true
  end
  print("branch dialog choose " .. names[pick])
  DialogSelectChoice(id, pick)
end
function Dialog1OnDlgBegin(id) Dialog1Event("dialog begin", id) end
function Dialog1OnDlgEnd(id) Dialog1Event("dialog end", id) end
function Dialog1OnBranchBegin(id) Dialog1Event("branch begin", id) end
function Dialog1OnBranchEnd(id) Dialog1Event("branch end", id) end
function Dialog1OnItemBegin(id) Dialog1Event("item begin", id) end
function Dialog1OnItemEnd(id) Dialog1Event("item end", id) end
function Dialog1OnExchangeBegin(id) Dialog1Event("exchange begin", id) end
function Dialog1OnExchangeEnd(id) Dialog1Event("exchange end", id) end

function RunSampleDialog1()
  DialogUISetNewChoiceCallback("Dialog1OnNewChoice")
  DialogUISetDlgBeginCallback("Dialog1OnDlgBegin")
  DialogUISetDlgEndCallback("Dialog1OnDlgEnd")
  DialogUISetBranchBeginCallback("Dialog1OnBranchBegin")
  DialogUISetBranchEndCallback("Dialog1OnBranchEnd")
  DialogUISetItemBeginCallback("Dialog1OnItemBegin")
  DialogUISetItemEndCallback("Dialog1OnItemEnd")
  DialogUISetExchangeBeginCallback("Dialog1OnExchangeBegin")
  DialogUISetExchangeEndCallback("Dialog1OnExchangeEnd")
  print("branch dialog names: " .. table.concat(DialogGetAllNames("sample_branch.dlg"), " "))
  DialogRunAndWait("sample_branch.dlg", "Greeting")
  DialogRunAndWait("sample_branch.dlg", "Shout")
  print("branch dialog finished")
end
