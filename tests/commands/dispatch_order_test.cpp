// The order of tests: which command word a line is taken by.
#include <gtest/gtest.h>

#include "commands/run_command.h"

namespace vanta::commands {
namespace {

// One row: a typed line, with or without its CR LF, and the command word `MatchCommand` should
// pick for it.
struct OrderCase {
  const char* line;
  const char* word;  // "" = no command
};

class Order : public ::testing::TestWithParam<OrderCase> {};

// Compares the matched word with the expected one, streaming the line on failure so the failing
// row is named.
TEST_P(Order, FirstMatchWins) {
  EXPECT_EQ(MatchCommand(GetParam().line), std::string_view(GetParam().word)) << GetParam().line;
}

// The rows show the matching rules. Case is ignored. A word ending in CR LF takes only the bare
// command, and a line without a line end counts as bare ("/part"). A word ending in a blank needs
// an argument, so "/msg\r\n" takes nothing. A word with neither also takes longer words it begins
// ("/joinx", "/quitting", "/reconnectnow"). Where one word begins another, the longer one wins on
// its own lines ("/ctcpreply " over "/ctcp ", "/playsound " over "/play "). An escaped byte in the
// word is decoded before matching.
const OrderCase kOrder[] = {
    {"/joinx #a\r\n", "/join"},          {"/JOIN #a\r\n", "/join"},
    {"/part\r\n", "/part\r\n"},          {"/part", "/part\r\n"},
    {"/part #a bye\r\n", "/part "},      {"/leave\r\n", "/leave\r\n"},
    {"/msgtarget\r\n", "/msgtarget"},    {"/msg x y\r\n", "/msg "},
    {"/msg\r\n", ""},                    {"/MSG x\r\n", "/msg "},
    {"/ctcpreply a b\r\n", "/ctcpreply "}, {"/ctcp a b\r\n", "/ctcp "},
    {"/list\r\n", "/list"},              {"/list #a\r\n", ""},
    {"/listx\r\n", ""},                  {"/listing\r\n", "/list"},
    {"/names\r\n", "/names"},            {"/names #a\r\n", ""},
    {"/prop\r\n", "/prop"},              {"/prop #a x\r\n", ""},
    {"/access #a\r\n", ""},              {"/links\r\n", "/links"},
    {"/clearall\r\n", "/clearall"},      {"/clear #\r\n", "/clear"},
    {"/close\r\n", "/close"},            {"/playsound x\r\n", "/playsound "},
    {"/play x y\r\n", "/play "},         {"/playstop\r\n", "/playstop"},
    {"/who\r\n", "/who\r\n"},            {"/who x\r\n", ""},
    {"/whois x\r\n", "/whois "},         {"/me x\r\n", "/me "},
    {"/mme x y\r\n", "/mme "},           {"/mquery a b\r\n", "/mquery "},
    {"/dccmsg 1 x\r\n", "/dccmsg "},     {"/dcc chat x\r\n", "/dcc "},
    {"/dcc4 chat x\r\n", "/dcc4 "},      {"/sendkey\r\n", "/sendkey"},
    {"/send a b\r\n", "/send "},         {"/soundmanager\r\n", "/soundmanager"},
    {"/sound a b\r\n", "/sound "},       {"/reconnect\r\n", "/reconnect"},
    {"/reconnectnow h\r\n", "/reconnect"}, {"/running x\r\n", "/run"},
    {"/reset #a\r\n", "/reset "},        {"/server h\r\n", "/server "},
    {"/server\r\n", ""},                 {"/shutdownall\r\n", "/shutdownall"},
    {"/shutdown\r\n", "/shutdown"},      {"/addtextw # x\r\n", "/addtextw "},
    {"/addtext # x\r\n", "/addtext "},   {"/addon\r\n", "/addon\r\n"},
    {"/addon x\r\n", ""},                {"/addressbook\r\n", "/addressbook"},
    {"/wallexo #a x\r\n", "/wallexo "},  {"/wallo #a x\r\n", "/wallo "},
    {"/loadplugins\r\n", "/loadplugins"}, {"/load x\r\n", "/load "},
    {"/disconnect\r\n", "/disconnect"},  {"/display * x\r\n", "/display "},
    {"/query x\r\n", "/query "},         {"/fquery x\r\n", "/fquery "},
    {"/quitting now\r\n", "/quit"},      {"/quote x\r\n", "/quote "},
    {"// 1\r\n", "// "},                 {"/eval 1\r\n", "/eval "},
    {"/target #a\r\n", "/target"},       {"/tchat a\r\n", "/tchat "},
    {"/topic #a\r\n", "/topic "},        {"/timer\r\n", "/timer"},
    {"/_set x y\r\n", "/_set "},         {"/dns x\r\n", "/dns"},
    {"/connect\r\n", "/connect"},        {"/control\r\n", "/control"},
    {"/\\x6Dsg a b\r\n", "/msg "},       {"/frobnicate\r\n", ""},
    {"plain text\r\n", ""},              {"/\r\n", ""},
    {"/secure\r\n", "/secure\r\n"},      {"/secure x.key\r\n", "/secure "},
    {"/securely\r\n", ""},
    // Words other clients have: whole words only, beside the longer words they begin.
    {"/topic\r\n", "/topic\r\n"},      {"/set x\r\n", "/set"},
    {"/set\r\n", "/set"},               {"/settle\r\n", ""},
    {"/setuserlevel a 1 +\r\n", "/setuserlevel "}, {"/win 2\r\n", "/win"},
    {"/window 2\r\n", "/window"},       {"/windows\r\n", ""},
    {"/ban x\r\n", "/ban"},             {"/banlist\r\n", "/banlist"},
    {"/kb x\r\n", "/kb"},               {"/unban x\r\n", "/unban"},
    {"/mode +m\r\n", "/mode"},          {"/modes\r\n", ""},
    {"/invite x\r\n", "/invite"},       {"/alias a b\r\n", "/alias"},
    {"/aliaseditor\r\n", "/aliaseditor"}, {"/ignore\r\n", "/ignore\r\n"},
    {"/ignore x\r\n", "/ignore "},      {"/leave bye\r\n", "/leave "},
};

// Each row of `kOrder` becomes its own test case, so one mismatch does not hide the others.
INSTANTIATE_TEST_SUITE_P(Commands, Order, ::testing::ValuesIn(kOrder));

}  // namespace
}  // namespace vanta::commands
