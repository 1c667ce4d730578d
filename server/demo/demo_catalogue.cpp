/*
 * Holds the fixed demo content as function-local statics, each built on first call. All of them
 * return a reference except peopleFor, which returns a copy of one agent's book. DemoSeed reads
 * these lists by position. Campaigns, templates and scripts are inserted once. For each agent
 * index it then uses that agent's book, the shared call history and its own fixed tables of book
 * positions. Reordering, shortening or lengthening a list therefore changes which lead receives
 * which campaign, category, call, callback or message, so the catalogue and the seed tables have
 * to change together.
 */
#include "demo/demo_catalogue.h"

namespace tavro::server::demo {

// Campaign names in insertion order. DemoSeed::seedCatalogue stores their ids in this order, and
// seedLeads gives lead k the campaign at k mod 4, except every sixth lead, which gets none. So
// with four names, leads 0, 4, 8, 12, 16 and 20 share the first campaign.
const QStringList &campaignNames()
{
    // Built once on the first call; the language guarantees one-time initialisation of a
    // function-local static even when several threads call at once.
    static const QStringList names { QStringLiteral("Spring Solar Rebate"),
        QStringLiteral("Home Broadband Upgrade"), QStringLiteral("Premium Insurance Renewal"),
        QStringLiteral("SME Payroll Onboarding") };
    return names;
}

// Category names; seedLeads gives lead k the category at k mod size. With six names and 24 people
// each category appears on exactly four leads per agent, for example leads 0, 6, 12 and 18 get the
// first one.
const QStringList &categoryNames()
{
    // Changing the count of names changes how the categories spread over the leads; it does not
    // change how many leads there are.
    static const QStringList names { QStringLiteral("Residential"), QStringLiteral("SME"),
        QStringLiteral("Enterprise"), QStringLiteral("Renewal"), QStringLiteral("Referral"),
        QStringLiteral("Inbound Web") };
    return names;
}

// Returns one agent's book by value, so every caller gets its own copy of up to 24 entries. The
// index is the agent's position in DemoSeed's agent table (0 to 2), which also picks that agent's
// email domain in seedLeads.
QList<DemoPerson> peopleFor(int agentIndex)
{
    // Three books, one per agent index, each with 24 entries of first name, last name, company and
    // phone. An empty company marks a private person. DemoSeed refers to entries only by position.
    // Calls use positions up to 18, callbacks up to 15, queue entries up to 9, and messages 0, 3,
    // 5 and 9. A book therefore needs at least 19 entries, or the seed's people.at() lookups run
    // past its end. Names with accents are kept as written; seedLeads folds them to plain ASCII
    // only when it builds the lead's email address.
    static const QList<QList<DemoPerson>> books {
        {
            { QStringLiteral("Oliver"), QStringLiteral("Bennett"),
                QStringLiteral("Bennett & Sons Joinery"), QStringLiteral("+44 7700 900001") },
            { QStringLiteral("Sofia"), QStringLiteral("Rahman"), QString(),
                QStringLiteral("+44 7700 900002") },
            { QStringLiteral("Daniel"), QStringLiteral("Okafor"),
                QStringLiteral("Okafor Logistics"), QStringLiteral("+44 7700 900003") },
            { QStringLiteral("Hannah"), QStringLiteral("Schmidt"),
                QStringLiteral("Brightside Dental"), QStringLiteral("+44 7700 900004") },
            { QStringLiteral("Marcus"), QStringLiteral("Lee"), QString(),
                QStringLiteral("+44 7700 900005") },
            { QStringLiteral("Aisha"), QStringLiteral("Patel"),
                QStringLiteral("Patel Pharmacy Group"), QStringLiteral("+44 7700 900006") },
            { QStringLiteral("George"), QStringLiteral("Wilson"),
                QStringLiteral("Wilson Farm Supplies"), QStringLiteral("+44 7700 900007") },
            { QStringLiteral("Emily"), QStringLiteral("Clarke"), QString(),
                QStringLiteral("+44 7700 900008") },
            { QStringLiteral("Tomasz"), QStringLiteral("Nowak"), QStringLiteral("Nowak Builders"),
                QStringLiteral("+44 7700 900009") },
            { QStringLiteral("Grace"), QStringLiteral("Adeyemi"),
                QStringLiteral("Lagos Kitchen Ltd"), QStringLiteral("+44 7700 900010") },
            { QStringLiteral("Liam"), QStringLiteral("Murphy"), QString(),
                QStringLiteral("+44 7700 900011") },
            { QStringLiteral("Chloe"), QStringLiteral("Martin"),
                QStringLiteral("Studio Chloe Interiors"), QStringLiteral("+44 7700 900012") },
            { QStringLiteral("Yusuf"), QStringLiteral("Demir"), QStringLiteral("Demir Auto Care"),
                QStringLiteral("+44 7700 900013") },
            { QStringLiteral("Isla"), QStringLiteral("Campbell"), QString(),
                QStringLiteral("+44 7700 900014") },
            { QStringLiteral("Ethan"), QStringLiteral("Hughes"),
                QStringLiteral("Hughes Accountancy"), QStringLiteral("+44 7700 900015") },
            { QStringLiteral("Mia"), QStringLiteral("Kowalski"), QString(),
                QStringLiteral("+44 7700 900016") },
            { QStringLiteral("Noah"), QStringLiteral("Evans"), QStringLiteral("Evans Print Works"),
                QStringLiteral("+44 7700 900017") },
            { QStringLiteral("Zara"), QStringLiteral("Hussain"), QStringLiteral("Zara's Bakery"),
                QStringLiteral("+44 7700 900018") },
            { QStringLiteral("Jack"), QStringLiteral("Robinson"), QString(),
                QStringLiteral("+44 7700 900019") },
            { QStringLiteral("Ava"), QStringLiteral("Thompson"),
                QStringLiteral("Thompson Vet Clinic"), QStringLiteral("+44 7700 900020") },
            { QStringLiteral("Samuel"), QStringLiteral("Green"), QString(),
                QStringLiteral("+44 7700 900021") },
            { QStringLiteral("Lily"), QStringLiteral("Walker"), QStringLiteral("Walker Events"),
                QStringLiteral("+44 7700 900022") },
            { QStringLiteral("Harry"), QStringLiteral("Wright"), QStringLiteral("Wright Plumbing"),
                QStringLiteral("+44 7700 900023") },
            { QStringLiteral("Freya"), QStringLiteral("Scott"), QString(),
                QStringLiteral("+44 7700 900024") },
        },
        {
            { QStringLiteral("Camille"), QStringLiteral("Dubois"),
                QStringLiteral("Boulangerie Dubois"), QStringLiteral("+33 6 39 98 00 01") },
            { QStringLiteral("Lucas"), QStringLiteral("Moreau"), QString(),
                QStringLiteral("+33 6 39 98 00 02") },
            { QStringLiteral("Inès"), QStringLiteral("Lefebvre"),
                QStringLiteral("Cabinet Lefebvre"), QStringLiteral("+33 6 39 98 00 03") },
            { QStringLiteral("Hugo"), QStringLiteral("Girard"), QStringLiteral("Girard Transports"),
                QStringLiteral("+33 6 39 98 00 04") },
            { QStringLiteral("Léa"), QStringLiteral("Bernard"), QString(),
                QStringLiteral("+33 6 39 98 00 05") },
            { QStringLiteral("Nathan"), QStringLiteral("Petit"),
                QStringLiteral("Petit Électricité"), QStringLiteral("+33 6 39 98 00 06") },
            { QStringLiteral("Manon"), QStringLiteral("Roux"), QStringLiteral("Roux Fleurs"),
                QStringLiteral("+33 6 39 98 00 07") },
            { QStringLiteral("Théo"), QStringLiteral("Fournier"), QString(),
                QStringLiteral("+33 6 39 98 00 08") },
            { QStringLiteral("Chloé"), QStringLiteral("Lambert"),
                QStringLiteral("Lambert Architecture"), QStringLiteral("+33 6 39 98 00 09") },
            { QStringLiteral("Louis"), QStringLiteral("Bonnet"),
                QStringLiteral("Bonnet Immobilier"), QStringLiteral("+33 6 39 98 00 10") },
            { QStringLiteral("Jade"), QStringLiteral("François"), QString(),
                QStringLiteral("+33 6 39 98 00 11") },
            { QStringLiteral("Arthur"), QStringLiteral("Mercier"), QStringLiteral("Mercier Vins"),
                QStringLiteral("+33 6 39 98 00 12") },
            { QStringLiteral("Zoé"), QStringLiteral("Blanc"), QString(),
                QStringLiteral("+33 6 39 98 00 13") },
            { QStringLiteral("Raphaël"), QStringLiteral("Guerin"), QStringLiteral("Guerin Optique"),
                QStringLiteral("+33 6 39 98 00 14") },
            { QStringLiteral("Alice"), QStringLiteral("Faure"), QStringLiteral("Faure Conseil"),
                QStringLiteral("+33 6 39 98 00 15") },
            { QStringLiteral("Jules"), QStringLiteral("Andre"), QString(),
                QStringLiteral("+33 6 39 98 00 16") },
            { QStringLiteral("Emma"), QStringLiteral("Chevalier"),
                QStringLiteral("Chevalier Sports"), QStringLiteral("+33 6 39 98 00 17") },
            { QStringLiteral("Adam"), QStringLiteral("Garnier"), QString(),
                QStringLiteral("+33 6 39 98 00 18") },
            { QStringLiteral("Louise"), QStringLiteral("Rousseau"),
                QStringLiteral("Rousseau Textiles"), QStringLiteral("+33 6 39 98 00 19") },
            { QStringLiteral("Gabriel"), QStringLiteral("Vincent"),
                QStringLiteral("Vincent Garage"), QStringLiteral("+33 6 39 98 00 20") },
            { QStringLiteral("Anna"), QStringLiteral("Muller"), QString(),
                QStringLiteral("+33 6 39 98 00 21") },
            { QStringLiteral("Paul"), QStringLiteral("Lefevre"), QStringLiteral("Lefevre BTP"),
                QStringLiteral("+33 6 39 98 00 22") },
            { QStringLiteral("Sarah"), QStringLiteral("Perrin"), QString(),
                QStringLiteral("+33 6 39 98 00 23") },
            { QStringLiteral("Victor"), QStringLiteral("Morel"), QStringLiteral("Morel Café"),
                QStringLiteral("+33 6 39 98 00 24") },
        },
        {
            { QStringLiteral("Arjun"), QStringLiteral("Mehta"), QStringLiteral("Mehta Textiles"),
                QStringLiteral("+91 98000 00001") },
            { QStringLiteral("Kavya"), QStringLiteral("Iyer"), QString(),
                QStringLiteral("+91 98000 00002") },
            { QStringLiteral("Rohan"), QStringLiteral("Gupta"), QStringLiteral("Gupta Electronics"),
                QStringLiteral("+91 98000 00003") },
            { QStringLiteral("Ananya"), QStringLiteral("Reddy"), QStringLiteral("Reddy Clinics"),
                QStringLiteral("+91 98000 00004") },
            { QStringLiteral("Vikram"), QStringLiteral("Singh"), QString(),
                QStringLiteral("+91 98000 00005") },
            { QStringLiteral("Meera"), QStringLiteral("Krishnan"), QStringLiteral("Krishnan Foods"),
                QStringLiteral("+91 98000 00006") },
            { QStringLiteral("Aditya"), QStringLiteral("Rao"), QStringLiteral("Rao Constructions"),
                QStringLiteral("+91 98000 00007") },
            { QStringLiteral("Diya"), QStringLiteral("Sharma"), QString(),
                QStringLiteral("+91 98000 00008") },
            { QStringLiteral("Karan"), QStringLiteral("Malhotra"),
                QStringLiteral("Malhotra Travels"), QStringLiteral("+91 98000 00009") },
            { QStringLiteral("Isha"), QStringLiteral("Nair"), QStringLiteral("Nair Spices"),
                QStringLiteral("+91 98000 00010") },
            { QStringLiteral("Siddharth"), QStringLiteral("Joshi"), QString(),
                QStringLiteral("+91 98000 00011") },
            { QStringLiteral("Pooja"), QStringLiteral("Desai"), QStringLiteral("Desai Jewellers"),
                QStringLiteral("+91 98000 00012") },
            { QStringLiteral("Rahul"), QStringLiteral("Verma"), QString(),
                QStringLiteral("+91 98000 00013") },
            { QStringLiteral("Neha"), QStringLiteral("Kapoor"), QStringLiteral("Kapoor Fitness"),
                QStringLiteral("+91 98000 00014") },
            { QStringLiteral("Amit"), QStringLiteral("Chopra"), QStringLiteral("Chopra Motors"),
                QStringLiteral("+91 98000 00015") },
            { QStringLiteral("Sneha"), QStringLiteral("Pillai"), QString(),
                QStringLiteral("+91 98000 00016") },
            { QStringLiteral("Harsh"), QStringLiteral("Agarwal"), QStringLiteral("Agarwal Traders"),
                QStringLiteral("+91 98000 00017") },
            { QStringLiteral("Tanvi"), QStringLiteral("Kulkarni"), QString(),
                QStringLiteral("+91 98000 00018") },
            { QStringLiteral("Nikhil"), QStringLiteral("Bose"), QStringLiteral("Bose Printers"),
                QStringLiteral("+91 98000 00019") },
            { QStringLiteral("Riya"), QStringLiteral("Sen"), QStringLiteral("Sen Boutique"),
                QStringLiteral("+91 98000 00020") },
            { QStringLiteral("Manish"), QStringLiteral("Tiwari"), QString(),
                QStringLiteral("+91 98000 00021") },
            { QStringLiteral("Priyanka"), QStringLiteral("Das"), QStringLiteral("Das Pharma"),
                QStringLiteral("+91 98000 00022") },
            { QStringLiteral("Varun"), QStringLiteral("Saxena"), QString(),
                QStringLiteral("+91 98000 00023") },
            { QStringLiteral("Shreya"), QStringLiteral("Bhat"), QStringLiteral("Bhat Dairy"),
                QStringLiteral("+91 98000 00024") },
        },
    };
    // QList::value returns an empty list for an index outside 0..2 instead of failing. seedLeads
    // then creates no leads for that agent.
    return books.value(agentIndex);
}

// Call history shared by all three agents; every agent gets the same twelve calls on different
// people.
const QList<DemoCall> &callHistory()
{
    // Fields in order: days ago, hour of day, disposition, talk seconds, notes, recording seconds,
    // transcript, summary and objections. Entry i is placed on the lead at leadPositions[i] in
    // DemoSeed::seedCalls, whose table also has twelve entries; this list must not grow past that
    // table. Talk seconds of 0 mean the call was never answered: seedCalls sets no answered time
    // and ends the attempt 35 s after it began. A non-zero recording length adds a recording row.
    // Some entries carry a recording with no transcript or summary, so both cases appear. For
    // example, the first entry becomes a 312 s call with an 8 s recording, transcript, summary and
    // two objections.
    static const QList<DemoCall> calls {
        { 0, 10, QStringLiteral("interested"), 312,
            QStringLiteral("Wants a quote for the 6 kW package; send the brochure."), 8,
            QStringLiteral("Agent: Good morning, this is about the solar rebate. Customer: Yes, we "
                           "were thinking about it. "
                           "How much would a six kilowatt system cost? Agent: With the rebate it "
                           "comes to about half the list price."),
            QStringLiteral("Customer is interested in the 6 kW package and asked for a written "
                           "quote and brochure."),
            { QStringLiteral("Upfront cost"), QStringLiteral("Installation time") } },
        { 1, 15, QStringLiteral("callback_requested"), 95,
            QStringLiteral("Driving; call back tomorrow after 4 pm."), 0, {}, {}, {} },
        { 1, 11, QStringLiteral("no_answer"), 0, QString(), 0, {}, {}, {} },
        { 2, 14, QStringLiteral("busy"), 0, QStringLiteral("Line busy twice."), 0, {}, {}, {} },
        { 2, 9, QStringLiteral("not_interested"), 64,
            QStringLiteral("Already signed with a competitor last month."), 5,
            QStringLiteral("Customer: We already moved to another provider last month, thank you. "
                           "Agent: Understood, "
                           "may I check back when your contract is up? Customer: Maybe next year."),
            QStringLiteral(
                "Not interested: signed with a competitor recently; open to contact next year."),
            { QStringLiteral("Already has a provider") } },
        { 3, 16, QStringLiteral("interested"), 540,
            QStringLiteral("Demo booked with the finance director."), 7,
            QStringLiteral("Customer: Payroll takes us two days a month. Agent: The onboarding "
                           "takes a week and payroll "
                           "runs in minutes after that. Customer: Let us book a demo with our "
                           "finance director."),
            QStringLiteral("Strong interest; demo booked with the finance director. Main concern "
                           "is migration effort."),
            { QStringLiteral("Data migration"), QStringLiteral("Training for staff") } },
        { 4, 12, QStringLiteral("wrong_number"), 12,
            QStringLiteral("Number belongs to someone else."), 0, {}, {}, {} },
        { 5, 10, QStringLiteral("callback_requested"), 140,
            QStringLiteral("Asked to call after the board meeting."), 6, {}, {}, {} },
        { 6, 17, QStringLiteral("no_answer"), 0, QString(), 0, {}, {}, {} },
        { 7, 13, QStringLiteral("interested"), 420,
            QStringLiteral("Renewal agreed in principle; waiting for paperwork."), 0, {}, {}, {} },
        { 8, 11, QStringLiteral("busy"), 0, QString(), 0, {}, {}, {} },
        { 9, 15, QStringLiteral("not_interested"), 48,
            QStringLiteral("Price too high compared to current plan."), 4, {}, {}, {} },
    };
    // The disposition strings are copied unchanged into each call attempt, so the exact spelling
    // here is what ends up stored.
    return calls;
}

// Each pair is name and body. The brace placeholders, such as {first_name} or {company}, are kept
// exactly as written; seedCatalogue stores both strings unchanged in message_templates, one row
// per pair in this order.
const QList<QPair<QString, QString>> &messageTemplates()
{
    // The placeholder names here and in the script greetings use the same spelling, so templates
    // and scripts rely on one shared set of fields.
    static const QList<QPair<QString, QString>> templates {
        { QStringLiteral("Missed you"),
            QStringLiteral("Hi {first_name}, this is {agent_name}. I tried to reach you just now; "
                           "when is a good time to call back?") },
        { QStringLiteral("Brochure follow-up"),
            QStringLiteral("Hello {name}, as promised here is the brochure for {company}. Call me "
                           "on {agent_phone} with any questions.") },
        { QStringLiteral("Appointment reminder"),
            QStringLiteral("Hi {first_name}, a reminder of our call tomorrow. Reply here if the "
                           "time no longer suits. - {agent_name}") },
        { QStringLiteral("Thank you"),
            QStringLiteral(
                "Thank you for your time today, {first_name}. Speak soon! {agent_name}") },
        { QStringLiteral("Renewal notice"),
            QStringLiteral("Dear {name}, your plan is due for renewal. {agent_name} can lock in "
                           "this year's price for {company}.") },
    };
    // The reference stays valid for the life of the program, so seedCatalogue can iterate it
    // directly without copying.
    return templates;
}

// Each script is a name, a greeting with the same brace placeholders as the message templates, and
// a list of objection and response pairs. seedCatalogue turns the pairs into a compact JSON array
// of objects with keys "objection" and "response", keeping this order.
const QList<DemoScript> &callScripts()
{
    // Every script has exactly two objection and response pairs, but nothing requires that; an
    // empty list would be stored as an empty JSON array.
    static const QList<DemoScript> scripts {
        { QStringLiteral("Solar rebate opener"),
            QStringLiteral("Good morning {first_name}, this is {agent_name} from TAVRO Energy. I'm "
                           "calling about the "
                           "spring solar rebate for homes like yours. Do you have two minutes?"),
            { { QStringLiteral("It's too expensive"),
                  QStringLiteral("With the rebate and monthly savings most homes recover the cost "
                                 "in six to eight years.") },
                { QStringLiteral("I rent my home"),
                    QStringLiteral("We can send a note you can pass to your landlord; the rebate "
                                   "goes to the owner.") } } },
        { QStringLiteral("Payroll onboarding"),
            QStringLiteral("Hello {name}, {agent_name} here. Many teams like {company} cut payroll "
                           "time to minutes "
                           "each month. Could I show you how in a short demo?"),
            { { QStringLiteral("We already have a provider"),
                  QStringLiteral("We handle the switch and run both in parallel for the first "
                                 "month at no cost.") },
                { QStringLiteral("No time right now"),
                    QStringLiteral("Of course - would Thursday morning or Friday afternoon suit "
                                   "better?") } } },
        { QStringLiteral("Insurance renewal"),
            QStringLiteral("Hi {first_name}, it's {agent_name}. Your policy renews soon and I can "
                           "hold this year's "
                           "premium for you today."),
            { { QStringLiteral("I found a cheaper quote"),
                  QStringLiteral("Send it over and I'll check whether we can match the cover at "
                                 "that price.") },
                { QStringLiteral("Call me later"),
                    QStringLiteral(
                        "Happy to - I'll book a callback for a time that suits you.") } } },
    };
    // Returned by reference like the other lists, so a caller that needs to keep the scripts must
    // copy them.
    return scripts;
}

} // namespace tavro::server::demo
