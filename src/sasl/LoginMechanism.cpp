#include "sasl/LoginMechanism.h"

TLoginMechanism::TLoginMechanism(std::string user, std::string password)
    : User(std::move(user)), Password(std::move(password))
{}

// The challenges ("Username:", "Password:") are prompts for people; the
// order is what counts.
TSaslStep TLoginMechanism::Respond(const std::string &)
{
    switch (Answered++) {
    case 0:
        return TSaslStep::Sending(User);
    case 1:
        return TSaslStep::Sending(Password);
    default:
        return TSaslStep::Cancelling("The server asked LOGIN for more than the user name and password");
    }
}
